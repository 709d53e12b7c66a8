// The program's entry point. Start-up, the message loop and clean-up come with
// the window system; until then the program only records its user-interface
// thread and ends.
#include "platform/kernel/Kernel.h"
#include "shell/globals.h"

int main() {
    mainThreadId = platform::GetCurrentThreadId();
    return 0;
}
