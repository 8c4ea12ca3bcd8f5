// The math module: records and operations of the engine's math library.
#pragma once
