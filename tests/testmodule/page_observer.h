// A class that records what a page host does with it.
#pragma once

#include "test_interfaces.h"

#include <norva/dispatch.h>
#include <norva/object.h>

#include <mutex>

namespace testmodule {

// The two page methods keep their own fixed DISPIDs, while the four read-only properties take 1 to
// 4 and have getters only.
inline constexpr norva::DispatchMember kPageObserverMembers[] = {
    norva::Method<&IPageObserver::OnStartPage>(u"OnStartPage", 0x60020000, 0, u"method OnStartPage", u"piUnk"),
    norva::Method<&IPageObserver::OnEndPage>(u"OnEndPage", 0x60020001, 0, u"method OnEndPage"),
    norva::PropGet<&IPageObserver::get_Started>(u"Started", 1, 0, u"property Started"),
    norva::PropGet<&IPageObserver::get_TotalBytes>(u"TotalBytes", 2, 0, u"property TotalBytes"),
    norva::PropGet<&IPageObserver::get_Body>(u"Body", 3, 0, u"property Body"),
    norva::PropGet<&IPageObserver::get_EndPageCalls>(u"EndPageCalls", 4, 0, u"property EndPageCalls"),
};
// Binds the member list to IPageObserver's IID and name for DispatchImpl.
inline constexpr norva::DispatchTable kPageObserverTable{IPageObserver::iid, u"IPageObserver", kPageObserverMembers};

class PageObserver : public norva::DispatchImpl<IPageObserver, kPageObserverTable>,
                     public ISupportErrorInfo,
                     public norva::ObjectRoot {
 public:
  // Answers through the map for IPageObserver and ISupportErrorInfo only; unlike Calculator there
  // is no marshaler.
  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return norva::QueryInterfaceMap<IPageObserver, ISupportErrorInfo>(this, riid, out);
  }
  // Rich error info is claimed only for IPageObserver calls.
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IPageObserver::iid ? S_OK : S_FALSE; }

  HRESULT OnStartPage(IUnknown* context) override;
  HRESULT OnEndPage() override;
  HRESULT get_Started(VARIANT_BOOL* started) override;
  HRESULT get_TotalBytes(LONG* total) override;
  HRESULT get_Body(VARIANT* body) override;
  HRESULT get_EndPageCalls(LONG* calls) override;

 private:
  // Guards started_, totalBytes_ and body_, which OnStartPage sets together.
  std::mutex mutex_;
  // True between a successful OnStartPage and the next OnEndPage.
  bool started_ = false;
  LONG totalBytes_ = 0;
  // Holds whatever BinaryRead returned, or stays empty when there was no body.
  norva::Variant body_;
};

HRESULT CreatePageObserver(IUnknown* outer, REFIID riid, void** object);

}  // namespace testmodule
