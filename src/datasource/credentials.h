#pragma once

#include <QString>

// A login as typed: what the login dialog hands to the connection.
struct Credentials
{
    QString userName;
    QString password;
};
