// The windows' program. The main window arrives with its own module; until
// then the program opens the application and exits with it.
#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  return 0;
}
