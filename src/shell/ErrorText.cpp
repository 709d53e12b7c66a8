/*
 * Formats the message in a stack buffer, then copies it into an ErrorText.
 */
#include "shell/ErrorText.h"

#include <cstdarg>
#include <cstdio>

ErrorText ErrorText::Format(const char* format, ...) {
    char buffer[2048];
    va_list arguments;
    va_start(arguments, format);
    // A longer text is cut, still with its closing null.
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return ErrorText(buffer);
}
