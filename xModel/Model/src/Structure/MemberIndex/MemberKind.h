#pragma once

namespace XModel {

// Kinds of members. Any is a search for every kind and is never stored.
enum class MemberKind : int { None = 0, Child = 1, Parameter = 2, Attribute = 3, Event = 4, Command = 5, Binding = 6, Any = 8 };

} // namespace XModel
