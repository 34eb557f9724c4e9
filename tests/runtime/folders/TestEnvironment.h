// Setting and removing the test process's environment variables.
#pragma once

namespace qor::test {

void SetVariable(const char* name, const char* value);
void RemoveVariable(const char* name);

}  // namespace qor::test
