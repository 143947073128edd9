#pragma once

// The main thread is the thread that first calls either of these functions;
// the application does so early during start-up, on its main thread.

// True when the calling thread is the main thread.
bool is_main_thread();

// True on the main thread; on any other thread logs the warning
// "Illegal execution from thread id <id> outside main thread <main id>"
// and returns false.
bool assert_main_thread();
