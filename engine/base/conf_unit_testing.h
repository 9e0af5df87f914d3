#pragma once

// Test helper: builds a configuration item from an element text.

#include <gtest/gtest.h>

#include <string_view>

#include "engine/base/conf_unit.h"
#include "platform/xml/xml_document.h"

namespace ZORAD::testing {

// A fresh T loaded from |xml| (one element).
template <typename T>
T LoadItem(std::string_view xml) {
  platform::xml::Document document;
  EXPECT_TRUE(document.LoadText(xml)) << xml;
  T item;
  item.Load(document.Root());
  return item;
}

// Loads |item| (already built, as its owner prepares it) from |xml|.
template <typename T>
void LoadInto(T& item, std::string_view xml) {
  platform::xml::Document document;
  EXPECT_TRUE(document.LoadText(xml)) << xml;
  item.Load(document.Root());
}

}  // namespace ZORAD::testing
