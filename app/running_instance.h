// The answer of a start that finds the program running already: the running window comes to
// the front, and files handed to this start are told to be left uncut.
#pragma once

// Brings the running instance's main window to the front (restored when it is minimised, its
// own box in front when it shows one). When `commandLine` is not empty, the files on it are
// not cut: one box says so first, and what to do instead.
void AnswerSecondStart(const char* commandLine);
