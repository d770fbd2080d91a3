#pragma once

#include <QByteArrayView>
#include <QString>

// The owner and group of an entry as its long name (the line `ls -l` would
// print, which SFTP version 3 servers send with each listed name) spells
// them: "-rw-r--r-- 1 alice staff 5 Jan 1 00:00 name" gives "alice" and
// "staff". Both are empty when the long name is missing or not in that
// form.
struct LongNameOwners {
    QString owner;
    QString group;
};
LongNameOwners ownersOf(QByteArrayView longname);
