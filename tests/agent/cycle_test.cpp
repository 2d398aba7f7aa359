#include "agent/core/cycle.h"
#include "tests/agent/agent_fixture.h"
TEST(CyclePlaceholder, Builds) {}
