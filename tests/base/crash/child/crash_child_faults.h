// Functions of the crash test child that fault on purpose. Their source is
// compiled without optimisation and without sanitizers, so that their
// parameters and locals live in the frame where the report looks for them.
#pragma once

int CrashTest_NullRead(int depth, const char* label);
int CrashTest_Divide(int numerator, int denominator);
void CrashTest_Abort();
// Recurses until the stack runs out.
int CrashTest_Recurse(int depth);
