// What a test of forms and pages includes: the widget headers and GoogleTest.
#pragma once

#include "Widgets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
