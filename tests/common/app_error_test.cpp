// The error record's message composition and the written forms of both small records.
#include <cerrno>

#include <gtest/gtest.h>

#include "common/app_error.hpp"

using namespace zorvane;
using platform::IoError;
using platform::IoKind;

// Optional keys are written only when set. `fix` is written when not empty, so a single space
// counts. `refused` is written only when true, and `details` when not null, so an empty object is
// written.
TEST(AppErrorRecord, WrittenKeysOnlyWhenSet) {
    struct Case {
        AppError error;
        std::string_view json;
    };
    AppError with_details = app_error("x", "y");
    with_details.details = Json::object();
    AppError null_details = app_error("x", "y");
    null_details.fix = " ";
    const Case cases[] = {
        {app_error("x", "y"), R"({"code":"x","message":"y"})"},
        {app_refusal("x", "y", "z"), R"({"code":"x","message":"y","fix":"z","refused":true})"},
        {app_refusal("x", "y", ""), R"({"code":"x","message":"y","refused":true})"},
        {with_details, R"({"code":"x","message":"y","details":{}})"},
        {null_details, R"({"code":"x","message":"y","fix":" "})"},
    };
    // Each error is written compactly, with keys in the order code, message, fix, refused,
    // details.
    for (const auto& c : cases) EXPECT_EQ(to_json_compact(app_error_to_json(c.error)).value(), c.json);
    // A path that is not UTF-8 inside a message still gives a written error.
    EXPECT_TRUE(to_json_compact(app_error_to_json(app_error("x", "bad \xff"))));
}

TEST(AppErrorRecord, IoMessageAndHint) {
    const std::string hint = " Close Black Ops II and Plutonium, then try again.";
    struct Case {
        IoError error;
        std::string message;
    };
    // The message is the prefix, then the I/O text in parentheses and a full stop. A permission
    // error, whether by errno (EACCES, EPERM) or by kind, adds the closing hint. In an own
    // message, "%1" becomes "the program" while "%2" is left alone.
    const Case cases[] = {
        {IoError{IoKind::other, "The file is in use (os error 32)", 32},
         "Couldn't save (The file is in use (os error 32))."},
        {IoError::from_errno(EACCES), "Couldn't save (Permission denied (os error 13))." + hint},
        {IoError::from_errno(EPERM), "Couldn't save (Operation not permitted (os error 1))." + hint},
        {IoError::own(IoKind::permission_denied, "no entry"), "Couldn't save (no entry)." + hint},
        {IoError::own(IoKind::other, "%1 and %1 but not %2"),
         "Couldn't save (the program and the program but not %2)."},
    };
    for (const auto& c : cases) {
        const auto e = io_app_error("disk", "Couldn't save", c.error);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.code, "disk");
        EXPECT_FALSE(e.refused);
        EXPECT_TRUE(e.fix.empty());
        EXPECT_TRUE(e.details.is_null());
    }
    // The choice error has its own code and prefix, and a full disk gets no hint.
    const auto choice = choice_write_error(IoError::from_errno(ENOSPC));
    EXPECT_EQ(choice.code, "choice_write");
    EXPECT_EQ(choice.message, "Couldn't save your choice (No space left on device (os error 28)).");
}

TEST(ProgressRecord, PayloadAndDoing) {
    auto p = progress_event("apply", "t", 0, 0);
    auto payload = progress_payload("ruel-progress", p);
    EXPECT_EQ(payload.event, "ruel-progress");
    EXPECT_EQ(payload.json, R"({"stage":"apply","text":"t","done":0,"total":0})");
    // `doing` appears only after progress_with_doing; a second call replaces it, and an empty text
    // is still written.
    p = progress_with_doing(p, "x");
    EXPECT_EQ(progress_payload("e", p).json, R"({"stage":"apply","text":"t","done":0,"total":0,"doing":"x"})");
    p = progress_with_doing(p, "y");
    EXPECT_EQ(progress_payload("e", p).json, R"({"stage":"apply","text":"t","done":0,"total":0,"doing":"y"})");
    // `done` is written with its full unsigned 64-bit value.
    EXPECT_EQ(progress_payload("e", progress_with_doing(progress_event("s", "", UINT64_MAX, 1), "")).json,
              R"({"stage":"s","text":"","done":18446744073709551615,"total":1,"doing":""})");
}

TEST(AppErrorRecord, DebugText) {
    // The debug text escapes quotes, shows null details as Null and shows other details as compact
    // JSON.
    EXPECT_EQ(app_error_debug_text(app_error("x", "a \"b\"")),
              R"(AppError { code: "x", message: "a \"b\"", fix: "", refused: false, details: Null })");
    auto e = app_refusal("c", "m", "f");
    e.details = Json{{"cause", 1}};
    EXPECT_EQ(app_error_debug_text(e),
              R"(AppError { code: "c", message: "m", fix: "f", refused: true, details: {"cause":1} })");
}
