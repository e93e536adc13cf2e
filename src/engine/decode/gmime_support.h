#pragma once

// GLib names a struct member "signals", which Qt defines as a keyword macro.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include <QByteArray>
#include <memory>

namespace mail {

// GMime keeps global tables; they are set up once for the process, whichever
// thread decodes first.
void ensure_gmime();
// Parser options shared by every decode: lenient, with UTF-8 then Windows-1252
// as the guesses for raw 8-bit header text.
GMimeParserOptions* parser_options();

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// The decoded content (transfer encoding undone) of a leaf part.
QByteArray part_content(GMimePart* part);
// The same without a copy: valid only until the next call on this thread.
QByteArray part_content_view(GMimePart* part);
// The raw value of the first header of that name, unfolded; empty when absent.
QByteArray raw_header(GMimeObject* object, const char* name, bool* present = nullptr);

}  // namespace mail
