// Texts shown to the user about scans and errors, built in one place.
#pragma once

#include <QString>

#include <exception>
#include <filesystem>
#include <stdexcept>

// Refresh before any file was chosen.
class NoFileError : public std::runtime_error {
public:
    NoFileError();
};

// A path as the user reads it: control characters, bytes that are no UTF-8
// and marks that reverse the direction of text escaped as \xNN or \u{NNNN},
// as member names are. The path itself keeps its bytes; this is for captions
// and messages.
QString DisplayText(const std::filesystem::path& path);

// The message of an error: its what() escaped as DisplayText escapes, and
// for an allocation failure a sentence in words rather than "std::bad_alloc".
QString ErrorText(const std::exception& error);
// The same for the error being handled; to be called inside a catch block.
QString CurrentErrorText();
