// What kivtool's network commands need before a Qt transport can be used: a
// core application object and, for servers made for tests, an extra trusted
// certificate authority.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <iostream>
#include <string>

#include "testsupport/qt/qt_app.h"

namespace kivtool {

// Makes the process's QCoreApplication when there is none. It is kept until
// the process ends: certificates in the default TLS settings are released
// after the application, which still needs its TLS backend.
inline void ensure_core_app() { kivtest::core_app("kivtool"); }

// Adds the certificates of a PEM file to the trusted authorities; false (with
// a message on standard error) when none can be read.
inline bool trust_ca_file(const std::string& pem) {
  QFile f(QString::fromStdString(pem));
  const QList<QSslCertificate> certs =
      f.open(QIODevice::ReadOnly) ? QSslCertificate::fromData(f.readAll(), QSsl::Pem) : QList<QSslCertificate>();
  if (certs.isEmpty()) {
    std::cerr << "kivtool: no certificate could be read from " << pem << "\n";
    return false;
  }
  QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
  conf.addCaCertificates(certs);
  QSslConfiguration::setDefaultConfiguration(conf);
  return true;
}

}  // namespace kivtool
