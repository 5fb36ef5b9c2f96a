// The typed JSON layer in one include: parsing text into a value tree,
// typed readers with fixed messages, record and enumeration readers, the
// nlohmann::json bridge and the compact writer.
#pragma once

#include "core/json/convert.h"
#include "core/json/enumeration.h"
#include "core/json/error.h"
#include "core/json/parse.h"
#include "core/json/read.h"
#include "core/json/record.h"
#include "core/json/text_writer.h"
#include "core/json/value.h"
#include "core/json/write.h"
