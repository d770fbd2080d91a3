/*
 * Constructs the application, window included, then runs the event loop until exit.
 */
#include "app/PelinorApp.h"

int main(int argc, char* argv[])
{
    PelinorApp app(argc, argv);
    return PelinorApp::exec();
}
