// Every bounding-volume kind and the box geometry in one include.
#pragma once

#include "math/bv/bv_bounding_volume.h"
#include "math/bv/bv_box_geometry.h"
#include "math/bv/bv_boxes.h"
#include "math/bv/bv_infinite.h"
#include "math/bv/bv_pyramid.h"
#include "math/bv/bv_sphere.h"
