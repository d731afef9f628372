#pragma once
// The app's error guard: started-and-not-awaited operations run through launch(), so that an
// error none of them handled is still logged ("Uncaught zone error") instead of being lost.
#include <qcoro/qcorotask.h>

#include <QString>
#include <exception>

namespace harmora::app {

// Starts `task` without waiting for it; an error escaping it is logged.
void launch(QCoro::Task<> task);

// Logs an error that reached the guard.
void reportUncaught(std::exception_ptr error);

// Text form of an exception for log and console lines.
QString errorText(std::exception_ptr error);

}  // namespace harmora::app
