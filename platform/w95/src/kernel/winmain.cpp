// The `main` of a program of the machine: sets the process up from what its
// starter passed and calls the program's WinMain with the command tail.
#include <w95/windows.h>

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

int main(int argc, char** argv) {
  LPSTR pszTail = nullptr;
  int nShow = SW_SHOWDEFAULT;
  W95ProcessStartup(argc, argv, &pszTail, &nShow);
  int rc = WinMain(W95ProgramInstance(), nullptr, pszTail, nShow);
  ExitProcess((UINT)rc);
}
