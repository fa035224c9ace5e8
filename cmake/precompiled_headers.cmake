# Precompiled headers for the targets with many sources (LORA_PRECOMPILE_HEADERS): the standard
# library, Qt and GoogleTest headers most of their files include, parsed once per target instead
# of once per file. The presets of the sanitizer and Windows builds turn it on; the plain build
# (scripts/build.sh, scripts/test.sh) and the package's leave it off, so a file that forgets one
# of these headers still fails to compile there.
#
#   lora_precompile_headers(<target> [QT_CORE] [QT_WIDGETS] [GTEST])
#     QT_CORE     the target sees Qt Core;  QT_WIDGETS  Qt Widgets and Qt Charts (implies QT_CORE)
#     GTEST       the target is a test program
set(LORA_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
  <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream>
  <stdexcept> <string> <string_view> <thread> <vector>)
set(LORA_PCH_QT_CORE
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QObject> <QSettings>
  <QString> <QStringList> <QTimer> <QUrl> <QVariant>)
set(LORA_PCH_QT_WIDGETS
  <QApplication> <QChart> <QChartView> <QCheckBox> <QComboBox> <QGridLayout> <QGroupBox>
  <QHBoxLayout> <QHeaderView> <QLabel> <QLineEdit> <QPainter> <QPlainTextEdit> <QPushButton>
  <QSpinBox> <QTabWidget> <QTableView> <QVBoxLayout> <QWidget>)
set(LORA_PCH_GTEST <gtest/gtest.h>)

function(lora_precompile_headers target)
  if(NOT LORA_PRECOMPILE_HEADERS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "QT_CORE;QT_WIDGETS;GTEST" "" "")
  set(headers ${LORA_PCH_STD})
  if(arg_QT_CORE OR arg_QT_WIDGETS)
    list(APPEND headers ${LORA_PCH_QT_CORE})
  endif()
  if(arg_QT_WIDGETS)
    list(APPEND headers ${LORA_PCH_QT_WIDGETS})
  endif()
  if(arg_GTEST)
    list(APPEND headers ${LORA_PCH_GTEST})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
