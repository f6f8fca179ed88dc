/*
 * Process entry point; hands its arguments unchanged to helperMain.
 */
#include "Helper.hpp"

int main(int argc, char** argv) {
    return quillfern::helperMain(argc, argv);
}
