#pragma once
// The one registry of every class that scripts, reflection and templates reach:
// its name and namespace, base, constructors, methods (with overloads), fields,
// properties and enum values, each static or instance, public or not. Members
// carry generic invokers over engine::Variant; the script binding may attach
// faster native thunks to the same entries.
//
// A type describes itself with a static member
//     static void Reflect(engine::TypeBuilder<T>& t);
// or a specialisation of engine::Reflect<T>. It is registered on first use of
// TypeRegistry::Get<T>(), or when EnsureRegistered<T>() runs at start-up.
//
//   engine/TypeInfo.h         what is known of a type, and the registry
//   engine/ValueConversion.h  C++ values to and from engine::Variant
//   engine/TypeBuilder.h      describing a type, and registering it
#include "engine/TypeBuilder.h"
#include "engine/TypeInfo.h"
#include "engine/ValueConversion.h"
