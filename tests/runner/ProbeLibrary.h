// A shared library whose teardown faults when asked: the runner must fail a
// program whose libraries crash while the process exits.
#pragma once

extern "C" {
// From now on, the library's static destructor writes through a null pointer.
void ArmTeardownFault();
}
