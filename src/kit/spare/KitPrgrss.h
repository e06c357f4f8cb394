#pragma once
// Drives any kind of progress control through three numbers without knowing its class: a
// registry maps control classes to the names of their maximum, minimum and position properties.
// The class library's progress bar is registered from the start ("Max", "Min", "Position").
#include <QMetaObject>
#include <QObject>
#include <cstdint>
#include <string>

namespace kit {

// Appends an entry, also for a class already registered (the later entry wins). Names longer
// than 63 characters are cut.
void RegisterProgressControl(const QMetaObject* controlClass, const std::string& maxProp,
                             const std::string& minProp, const std::string& progressProp);
// Removes every entry for the class or a class derived from it.
void UnRegisterProgressControl(const QMetaObject* controlClass);
bool SupportsProgressControl(const QObject* control);
// True when the registered property exists on the control and took the value.
bool SetProgressMax(QObject* control, int32_t value);
bool SetProgressMin(QObject* control, int32_t value);
bool SetProgressValue(QObject* control, int32_t value);

// Frees the registry (the unit's exit); the next use makes it again with its one built-in entry.
void FreeProgressList();

}  // namespace kit
