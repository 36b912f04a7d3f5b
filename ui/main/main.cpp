// Dovrane Kiv. Command line: "--background" (tray only, started by Dovrane
// Kiv Helper), "--wow-pid <id>" (the game's process id), "--help" and
// "--version".
#include "ui/program.h"

int main(int argc, char** argv) { return kivui::kiv_main(argc, argv); }
