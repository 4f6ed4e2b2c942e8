/*
 * Runs the application and returns InitInstance's result as exit code.
 */
#include "app/app.h"

int main(int argc, char** argv) {
    CQEXConfApp app(argc, argv);
    return app.InitInstance();
}
