  #  include <framework/headless/headless.h>
