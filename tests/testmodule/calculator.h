// The test module's main class: a few members of each kind, an error
// report, a child collection, a built-in XML document, and the aggregated
// free-threaded marshaler of a free-threaded class.
#pragma once

#include "test_interfaces.h"

#include <norva/dispatch.h>
#include <norva/object.h>

#include <mutex>

namespace testmodule {

// A PropGet and a PropPut sharing a name and DISPID make one read-write property, so Name is the
// default member (DISPID_VALUE) and Price sits at 12. kRetval marks the last parameter as the
// return value, and Optional(1) lets Describe be called without its second argument; the trailing
// strings are help text and parameter names.
inline constexpr norva::DispatchMember kCalculatorMembers[] = {
    norva::Method<&ICalculator::Add>(u"Add", 1, norva::kRetval, u"method Add", u"a,b"),
    norva::Method<&ICalculator::Concat>(u"Concat", 2, norva::kRetval, u"method Concat", u"a,b"),
    norva::PropGet<&ICalculator::get_Name>(u"Name", DISPID_VALUE, 0, u"property Name"),
    norva::PropPut<&ICalculator::put_Name>(u"Name", DISPID_VALUE, 0, u"property Name"),
    norva::Method<&ICalculator::Fail>(u"Fail", 4, 0, u"method Fail", u"description"),
    norva::PropGet<&ICalculator::get_Words>(u"Words", 5, 0, u"property Words"),
    norva::Method<&ICalculator::MakeDocument>(u"MakeDocument", 6, norva::kRetval, u"method MakeDocument",
                                              u"rootName"),
    norva::Method<&ICalculator::Half>(u"Half", 7, norva::kRetval, u"method Half", u"value"),
    norva::Method<&ICalculator::IsPositive>(u"IsPositive", 8, norva::kRetval, u"method IsPositive", u"value"),
    norva::Method<&ICalculator::Describe>(u"Describe", 9, norva::kRetval | norva::Optional(1), u"method Describe",
                                          u"value,optional"),
    norva::Method<&ICalculator::Reverse>(u"Reverse", 10, norva::kRetval, u"method Reverse", u"bytes"),
    norva::Method<&ICalculator::MakeDate>(u"MakeDate", 11, norva::kRetval, u"method MakeDate", u"year,month,day"),
    norva::PropGet<&ICalculator::get_Price>(u"Price", 12, 0, u"property Price"),
    norva::PropPut<&ICalculator::put_Price>(u"Price", 12, 0, u"property Price"),
    norva::Method<&ICalculator::Numbers>(u"Numbers", 13, norva::kRetval, u"method Numbers", u"count"),
};
// Binds the member list to ICalculator's IID and name; DispatchImpl takes this table as its
// template argument.
inline constexpr norva::DispatchTable kCalculatorTable{ICalculator::iid, u"ICalculator", kCalculatorMembers};

// ISupportErrorInfo lets callers know that errors set through ReportError on ICalculator calls
// belong to this object.
class Calculator : public norva::DispatchImpl<ICalculator, kCalculatorTable>,
                   public ISupportErrorInfo,
                   public norva::ObjectRoot {
 public:
  HRESULT FinalConstruct();
  HRESULT InternalQueryInterface(REFIID riid, void** out);
  // Only ICalculator reports rich error info; any other IID gets S_FALSE, telling callers not to
  // read the thread's error object for it.
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == ICalculator::iid ? S_OK : S_FALSE; }

  HRESULT Add(LONG a, LONG b, LONG* sum) override;
  HRESULT Concat(BSTR a, BSTR b, BSTR* joined) override;
  HRESULT get_Name(BSTR* name) override;
  HRESULT put_Name(BSTR name) override;
  HRESULT Fail(BSTR description) override;
  HRESULT get_Words(IDispatch** words) override;
  HRESULT MakeDocument(BSTR rootName, IDispatch** document) override;
  HRESULT Half(double value, double* half) override;
  HRESULT IsPositive(LONG value, VARIANT_BOOL* positive) override;
  HRESULT Describe(VARIANT value, VARIANT optional, BSTR* description) override;
  HRESULT Reverse(VARIANT bytes, VARIANT* reversed) override;
  HRESULT MakeDate(LONG year, LONG month, LONG day, VARIANT* date) override;
  HRESULT get_Price(CY* price) override;
  HRESULT put_Price(CY price) override;
  HRESULT Numbers(LONG count, VARIANT* numbers) override;

 private:
  // The aggregated free-threaded marshaler; empty until FinalConstruct succeeds, which
  // InternalQueryInterface checks.
  norva::ComPtr<IUnknown> marshaler_;
  // Guards name_ and price_; words_ is set once in FinalConstruct and only read afterwards, so it
  // is used without the lock.
  std::mutex mutex_;
  norva::Bstr name_;
  norva::ComPtr<IDispatch> words_;
  // Zero-initialized, so Price reads 0 before any put.
  CY price_{};
};

// Named in ThisModule's class table as the Calculator factory.
HRESULT CreateCalculator(IUnknown* outer, REFIID riid, void** object);

}  // namespace testmodule
