#include "app/dropped_batch.h"

#include "app/batch_list.h"
#include "app/batch_sequencer.h"
#include "platform/threads.h"

void AppendQuotedPath(std::string* commandLine, const char* path) {
    if (!commandLine->empty()) *commandLine += ' ';
    *commandLine += '"';
    *commandLine += path;
    *commandLine += '"';
}

int BeginDroppedBatch(AppContext* context, const char* commandLine) {
    ReleaseBatchList(context);
    BuildBatchList(context, commandLine);
    if (context->batchCount == 0) return 0;
    if (context->stepEvent == nullptr) context->stepEvent = CreateStepEvent(nullptr);
    context->batchMode = 1;
    if (context->stepEvent == nullptr || !StartBatchSequencer(context)) {
        EndDroppedBatch(context);
        return 0;
    }
    return 1;
}

void EndDroppedBatch(AppContext* context) {
    StopBatchSequencer(context);
    ReleaseBatchList(context);
    context->batchMode = 0;
}
