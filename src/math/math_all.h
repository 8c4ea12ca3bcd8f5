// The whole math core in one include.
#pragma once

#include "math/math_decompositions.h"
#include "math/math_matrix33.h"
#include "math/math_matrix44.h"
#include "math/math_quaternions.h"
#include "math/math_records.h"
#include "math/math_rotations.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
