#pragma once

// Mechanism lists a broker may advertise, each with whether it names
// MSSBCBS by its own word; the look-alikes begin or end with the name, or
// hold it inside, and are other mechanisms.
struct MechanismList {
    const char* offered;
    bool namesMssbcbs;
};

inline constexpr MechanismList MssbcbsLists[] = {
    {"MSSBCBS", true},
    {"PLAIN MSSBCBS", true},
    {"MSSBCBS PLAIN", true},
    {"ANONYMOUS MSSBCBS EXTERNAL", true},
    {"XMSSBCBS MSSBCBS", true},
    {"XMSSBCBS", false},
    {"MSSBCBSX", false},
    {"X-MSSBCBS", false},
    {"MSSBCBS-PLUS", false},
    {"PLAIN XMSSBCBS", false},
    {"PLAIN MSSBCBS2", false},
    {"XMSSBCBS MSSBCBSX", false},
    {"XMSSBCBSX", false},
    {"MSSBCB", false},
    {"SSBCBS", false},
    {"PLAIN", false},
};
