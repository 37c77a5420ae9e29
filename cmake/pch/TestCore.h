// What a test of a library without QtGui includes: the core headers and GoogleTest.
#pragma once

#include "Core.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
