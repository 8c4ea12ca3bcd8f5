// Every bounding-volume kind and the box geometry in one include.
#pragma once

#include "math/bv_bounding_volume.h"
#include "math/bv_box_geometry.h"
#include "math/bv_boxes.h"
#include "math/bv_infinite.h"
#include "math/bv_pyramid.h"
#include "math/bv_sphere.h"
