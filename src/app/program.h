#pragma once

#include "datasource/dbconnection.h"

// The main block: creates the window (which connects and asks for the login), shows it
// and runs the event loop. A failure before the window shows ends the program with the
// "Application Error" box and status 1. Needs a QApplication.
int runProgram(const DbConnection::LoginPrompt &login);

// The connection's prompt: the login dialog, its typed password handed on without a copy.
DbConnection::LoginPrompt loginByDialog();

// The program's own icon on every window it shows (the main window, the login dialog,
// the message boxes).
void installApplicationIcon();
