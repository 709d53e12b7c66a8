#pragma once

// A recoverable error: raised from inside an operation, caught by reference by
// the user command that started it, shown as a warning, and the program goes on.
//
// Copies share one text, so copying an ErrorText never allocates: the handler of
// failed allocations throws a copy of one made in advance. The constructor and
// the accessors are inline, so the decoder library, which links nothing of the
// program, can raise one too.

#include <exception>
#include <memory>
#include <string>

class ErrorText : public std::exception {
  public:
    explicit ErrorText(std::string text)
        : text(std::make_shared<const std::string>(std::move(text))) {}

    // Formats like printf into at most 2047 characters.
    [[gnu::format(printf, 1, 2)]] static ErrorText Format(const char* format, ...);

    const char* what() const noexcept override { return text->c_str(); }
    const std::string& Text() const noexcept { return *text; }

  private:
    std::shared_ptr<const std::string> text;
};
