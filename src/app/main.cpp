/*
 * Tunes the allocator before the application object exists, then runs the event loop.
 */
#include "app/PelinorApp.h"
#include "remote/AllocatorTuning.h"

int main(int argc, char* argv[])
{
    tuneAllocatorForTransfers();
    PelinorApp app(argc, argv);
    return PelinorApp::exec();
}
