// What the native file views need from the native files: the descriptor behind a handle.
#pragma once

#include "platform/handles.h"

int NativeDescriptor(FileHandle file);
