// The syntax memo of both data-model formats: parameters whose syntax keys are equal get equal
// syntaxes, so what was made for the first of a key is given to the others.
#pragma once

#include "tables/tables.h"
#include "util/text.h"
#include "writer/syntax.h"

/// Numbers (of what a writer made) by syntax key. Its plain path, with XSD2CWMP_PLAIN=1, finds
/// nothing: every parameter makes its own syntax.
class SyntaxMemo {
 public:
  SyntaxMemo();
  /// The number given for `key`, or -1.
  int find(const SyntaxKey& key) const { return plain_ ? -1 : by_key_.find(key.bytes()); }
  /// Gives `key` the number `made`.
  void add(const SyntaxKey& key, int made) {
    if (!plain_) by_key_.add(keys_.store(key.bytes()), made);
  }

 private:
  bool plain_;
  FirstByText<int, -1> by_key_;
  TextStore keys_;  // the keys' bytes, which by_key_ views
};
