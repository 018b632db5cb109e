/*
 * Checks that a database address can be shown or logged without its password. uriWithoutPassword
 * gives the address to show, uriSecrets lists the password in the forms it may appear in, and
 * withoutSecrets uses that list to mask other text.
 */
#include "util/database_uri.h"

#include <gtest/gtest.h>

namespace {

TEST(DatabaseUri, OnlyPostgresSchemesNameADatabase) {
    EXPECT_TRUE(isDatabaseUri("postgresql://db/bbs"));
    EXPECT_TRUE(isDatabaseUri("postgres://"));
    EXPECT_FALSE(isDatabaseUri("/var/lib/quendal"));
    EXPECT_FALSE(isDatabaseUri("postgresql:/db"));
    EXPECT_FALSE(isDatabaseUri("./postgresql://x")) << "a folder of that name is a directory";
}

struct Case {
    const char* uri;
    const char* shown;
    std::vector<std::string> secrets;
};

TEST(DatabaseUri, ThePasswordIsLeftOutWhereverTheUriHoldsIt) {
    // A percent-encoded password gives two secrets, as written and decoded: "p%40ss" and "p@ss".
    // The first colon ends the user name, so "a:b" is one password. A password in the query goes
    // together with its separator, wherever it stands.
    const Case cases[] = {
        {"postgresql://board@db:5432/bbs", "postgresql://board@db:5432/bbs", {}},
        {"postgresql://board:s3cret@db/bbs", "postgresql://board@db/bbs", {"s3cret"}},
        {"postgres://board:p%40ss@db", "postgres://board@db", {"p%40ss", "p@ss"}},
        {"postgresql://board:a:b@db/bbs", "postgresql://board@db/bbs", {"a:b"}},
        {"postgresql://db/bbs?password=top&sslmode=require",
         "postgresql://db/bbs?sslmode=require",
         {"top"}},
        {"postgresql://db/bbs?sslmode=require&password=top",
         "postgresql://db/bbs?sslmode=require",
         {"top"}},
        {"postgresql://db/bbs?password=top", "postgresql://db/bbs", {"top"}},
        // An @ in the query is no user's.
        {"postgresql://db/bbs?options=a@b", "postgresql://db/bbs?options=a@b", {}},
        {"postgresql://:only@db", "postgresql://@db", {"only"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(uriWithoutPassword(c.uri), c.shown) << c.uri;
        EXPECT_EQ(uriSecrets(c.uri), c.secrets) << c.uri;
    }
}

TEST(DatabaseUri, EverySecretIsMaskedInAText) {
    const std::vector<std::string> secrets = uriSecrets("postgresql://u:p%25w@db?password=xx");
    // Masking works on plain substrings, not on words: "xxx" holds "xx" once and becomes "***x".
    EXPECT_EQ(withoutSecrets("bad token \"p%25w\"; p%w again; xx and xxx", secrets),
              "bad token \"***\"; *** again; *** and ***x");
    EXPECT_EQ(withoutSecrets("nothing here", {""}), "nothing here") << "an empty secret is none";
}

} // namespace
