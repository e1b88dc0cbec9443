#pragma once
// Marks what ZKQIpc exports to the programs that load it.

#define ZKQIPC_API __attribute__((visibility("default")))
