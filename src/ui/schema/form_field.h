#pragma once

#include "ui/common/form_query_dialog.h"

#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class TCacheField;
class TCacheFields;

// The field dialog: adds a column to a table (optionally with a key and at a position) or
// changes one. It enables only the attributes that fit the chosen type. What the dialog does not
// show (character set, collation, on update, generation, invisibility) is kept by a change.
// GUI thread only.
class TFormField : public TFormQueryDialog {
    Q_OBJECT
public:
    // `fields` (the table's column list) and `field` (alter mode) belong to the schema cache and
    // outlive the dialog.
    TFormField(TMode mode, TCacheFields& fields, TCacheField* field, QWidget* parent = nullptr);

    QString BuildSQL() override;
    void UpdateControls() override;

    // The column's name as entered when the dialog was accepted.
    QString ResultName() const { return m_resultName; }

    QLabel* labName;
    QLineEdit* edName;
    QTabWidget* pcMain;
    QWidget* tshProperties;
    QWidget* tshAdditional;
    QLabel* labType;
    QComboBox* cbxType;
    QLabel* labParams;
    QLineEdit* edParams;
    QGroupBox* gbAttributes;
    QCheckBox* chkNotNull;
    QCheckBox* chkAutoincrement;
    QCheckBox* chkUnsigned;
    QCheckBox* chkZerofill;
    QCheckBox* chkBinary;
    QCheckBox* chkDefault;
    QCheckBox* chkNullDefault;
    QLineEdit* edDefault;
    QCheckBox* chkChangePosition;
    QRadioButton* rbPosFirst;
    QRadioButton* rbPosAfter;
    QComboBox* cbxPosition;
    QCheckBox* chkSetKey;
    QLabel* labKeyType;
    QComboBox* cbxKeyType;
    QLabel* labComment;
    QLineEdit* edComment;

private:
    // Whether the fractional-second precision of a time type is empty or 0 to 6 (always true
    // for other types).
    bool precisionIsValid() const;

    TCacheFields& m_fields;
    TCacheField* m_field;
    QString m_resultName;
    // Types outside the list that an existing column brought along with arguments.
    QStringList m_extraParamTypes;
    // The edited column is a blob or text column with a default, on a server that takes one.
    bool m_largeObjectDefaults = false;
};
