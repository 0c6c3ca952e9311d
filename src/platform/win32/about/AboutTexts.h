/* Texts of the About dialog and the version record, shared by the resource
   script and the code (plain macros, so that windres reads them too). */
#ifndef CORVANE_ABOUT_TEXTS_H
#define CORVANE_ABOUT_TEXTS_H

#define CORVANE_ABOUT_TITLE "Corvane Dynamic Link Library"
#define CORVANE_ABOUT_MAKER "The Corvane project"
#define CORVANE_ABOUT_COPYRIGHT "Copyright (C) 2026 the Corvane project"
#define CORVANE_ABOUT_EMAIL "corvane@example.org"
#define CORVANE_ABOUT_WEB "corvane.example.org"
#define CORVANE_ABOUT_DESCRIPTION "Corvane S7 PLC communication library"

/* Numbers of the resources and controls. */
#define CORVANE_ICON_ID 102
#define CORVANE_HAND_CURSOR_ID 103
#define CORVANE_TITLE_LABEL 104
#define CORVANE_VERSION_LABEL 105
#define CORVANE_MAKER_LABEL 106
#define CORVANE_COPYRIGHT_LABEL 107
#define CORVANE_EMAIL_LABEL 110
#define CORVANE_WEB_LABEL 111

#endif
