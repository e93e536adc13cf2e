/*
 * Parses a small inline catalogue and formats its messages, then looks up texts of the built-in
 * catalogue, so rewording one of those interface texts also means changing it here.
 */
#include "host/core/i18n.h"

#include <gtest/gtest.h>

using host::i18n::Catalog;

TEST(Catalog, ParsesFluentLinesAndFillsPlaceables) {
    const Catalog catalog = Catalog::parse(
        "# comment\n"
        "\n"
        "greeting = Hello, { $name }!\n"
        "spaced   =   two  words  \n"
        "literal = a { \"{\" } brace\n"
        "twice = { $a } and {$a}\n"
        "not a message line\n");
    EXPECT_EQ(catalog.format("greeting", {{"name", "Ada"}}), "Hello, Ada!");
    // Blanks around the value are trimmed, while the two spaces inside it survive.
    EXPECT_EQ(catalog.format("spaced"), "two  words");
    // The quoted brace is a string literal inside a placeable, so it comes out as a plain brace.
    EXPECT_EQ(catalog.format("literal"), "a { brace");
    EXPECT_EQ(catalog.format("twice", {{"a", "x"}}), "x and x");
    // Missing argument and missing key stay visible instead of vanishing.
    EXPECT_EQ(catalog.format("greeting"), "Hello, {$name}!");
    EXPECT_EQ(catalog.format("nope"), "nope");
    EXPECT_FALSE(catalog.contains("not a message line"));
}

TEST(Catalog, EmbeddedCatalogueHasTheInterfaceTexts) {
    EXPECT_EQ(host::i18n::t("mail-compose-send"), "Send");
    EXPECT_EQ(host::i18n::t_args("mail-setup-oauth-sign-in", {{"provider", "Google"}}),
              "Sign in with Google");
    EXPECT_EQ(host::i18n::t("mail-compose-attach"), "📎 Attach");
}
