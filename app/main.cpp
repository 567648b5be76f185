#include "app/TarvioApp.h"

namespace {
CTarvioApp theApp;
}

int main(int argc, char** argv) {
    return theApp.Run(argc, argv);
}
