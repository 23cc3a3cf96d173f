#include "app/window_program.h"
#include "settings/private_temporary_folder.h"

int main(int argc, char** argv) {
    // Copies left by a program that was killed outright.
    obroty::RemoveAbandonedTemporaryFolders();
    return obroty::RunWindowProgram(argc, argv);
}
