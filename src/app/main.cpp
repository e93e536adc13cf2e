/*
 * Passes the mail launch descriptor and the arguments to the launcher, whose result becomes the
 * exit status.
 */
#include "app/entry.h"

int main(int argc, char** argv) {
    return host::launch::run_or_exit(mail::launch_descriptor(), argc, argv);
}
