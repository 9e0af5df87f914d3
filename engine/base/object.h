#pragma once

// The engine's root class and its one exception type.

namespace ZORAD {

// Root of the engine's own classes: the document holder, the singletons, the
// exception type and the protocol classes. It carries nothing but a virtual
// destructor so that every engine object can be deleted through it.
class CObject {
 public:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
  virtual ~CObject() = default;
};

// Thrown by value when a configuration document or text cannot be loaded: the
// XML did not parse, or a level the reader needs is missing. Catchers do not
// look inside: start-up names the document that failed, automation members
// answer S_FALSE.
class CException : public CObject {};

}  // namespace ZORAD
