// Start-up and shutdown of the program: the process-wide services, then the windows, in a fixed order.
#pragma once

// Gives every thread the one heap of the process. The program reads, downloads and parses on threads of
// their own, and a heap of its own per thread would keep the memory of every document opened that way.
// Call first, before any thread starts.
void shareOneHeap();

// The start routine: work folder, locale-free numbers, log, the engine's self-test, request queue,
// class factory, thread registry, record classes. Call after the QApplication exists. false, with the
// user told so and nothing started, when another copy of the program uses the work folder.
bool initProgram();
// Creates the windows and data modules in order and connects the upward hooks.
void createForms();
// Destroys them, documents first and the main window last, while the services still run.
void destroyForms();
// The exit routine: thread registry, class factory, request queue, log.
void doneProgram();

// A termination request (SIGTERM, SIGINT, a logout): the program's ending begins (ui/Ending.h), so the
// message box showing closes with its safe answer (the start's box too, so that the start ends), and the
// other dialogs showing are rejected; with the main window, then what closing it does. Once the ending has begun it
// does nothing: the program is ending already, the save question waits for the user, or the message loop has ended.
void requestEnd();

// The whole run: start-up, main window, message loop, shutdown; an exception from start-up or the
// loop is shown. Returns 0, or 1 when another copy runs.
int runProgram();
