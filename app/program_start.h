// The program's start and end: one running instance, the settings in, the batch list from
// the command line, the step event; at the end the settings out and everything given back.
#pragma once

#include "app/app_context.h"

// 1 to go on to the main window; 0 to end at once: another instance runs (its window is
// brought to the front, and files handed to this start are told to be left uncut), or no path
// of a batch command line can be cut (the paths passed over, if any, are told in a box first).
int StartApplication(AppContext* context, const char* commandLine);

// Saves the settings, closes the step event, releases the batch list.
void EndApplication(AppContext* context);
