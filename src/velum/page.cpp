#include "velum/page.h"

namespace velum {

VELUM_DEFINE_POOLED_BOUND_CLASS(Page, Area)
VELUM_DEFINE_POOLED_BOUND_CLASS(Button, Area)
VELUM_DEFINE_POOLED_BOUND_CLASS(CheckBox, Button)
VELUM_DEFINE_POOLED_BOUND_CLASS(Cursor, Area)

}  // namespace velum
